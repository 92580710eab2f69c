// Pango, opened the first time a text needs it: the functions the text layer calls.
//
// Most texts the widgets show are shaped and drawn without Pango (see pango_text.h), and linking
// it would load, in every process that draws, Pango and what it brings with it (GObject, GIO,
// libmount, libselinux and more), which costs a new process more than drawing a small widget
// does. So the text layer does not link Pango: it opens it here, once per process, from any
// thread, and calls it through this table.
//
//   const platform::detail::PangoLibrary& p = platform::detail::pangoLibrary();
//   PangoFontDescription* d = p.pango_font_description_new();
//
// `g_object_ref` is a macro as well as a function: call it as `(p.g_object_ref)(object)`.
#pragma once

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace platform::detail {

#define TAZU_PANGO_FUNCTIONS(X)               \
  X(g_object_ref)                             \
  X(g_object_unref)                           \
  X(g_type_check_instance_is_a)               \
  X(pango_attr_font_desc_new)                 \
  X(pango_attr_list_insert)                   \
  X(pango_attr_list_new)                      \
  X(pango_attr_list_unref)                    \
  X(pango_cairo_context_set_font_options)     \
  X(pango_cairo_font_get_scaled_font)         \
  X(pango_cairo_font_map_new)                 \
  X(pango_cairo_font_map_new_for_font_type)   \
  X(pango_context_get_language)               \
  X(pango_context_load_font)                  \
  X(pango_context_set_language)               \
  X(pango_context_set_round_glyph_positions)  \
  X(pango_fc_font_map_get_type)               \
  X(pango_fc_font_map_set_config)             \
  X(pango_find_paragraph_boundary)            \
  X(pango_font_describe)                      \
  X(pango_font_description_free)              \
  X(pango_font_description_get_family)        \
  X(pango_font_description_get_weight)        \
  X(pango_font_description_new)               \
  X(pango_font_description_set_absolute_size) \
  X(pango_font_description_set_family)        \
  X(pango_font_description_set_weight)        \
  X(pango_font_get_hb_font)                   \
  X(pango_font_map_create_context)            \
  X(pango_get_log_attrs)                      \
  X(pango_glyph_string_free)                  \
  X(pango_glyph_string_new)                   \
  X(pango_item_free)                          \
  X(pango_item_new)                           \
  X(pango_itemize_with_base_dir)              \
  X(pango_language_from_string)               \
  X(pango_reorder_items)                      \
  X(pango_shape_with_flags)

// One pointer per function, named as the function.
struct PangoLibrary {
#define TAZU_PANGO_POINTER(name) decltype(&::name) name = nullptr;
  TAZU_PANGO_FUNCTIONS(TAZU_PANGO_POINTER)
#undef TAZU_PANGO_POINTER
};

// The file Pango is opened from: libpangocairo-1.0.so.0 in the folder the build found Pango in
// (it brings the rest of Pango, GObject and GLib with it).
extern const char* const pangoLibraryFile;

// Pango's functions; opens the library on the first call. Throws std::runtime_error, the same
// at every call, when it cannot be opened or lacks a function.
const PangoLibrary& pangoLibrary();

}  // namespace platform::detail
