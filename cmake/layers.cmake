# Which folder's headers each folder of the code may include: the layers of the tree, checked on
# every build (cmake/check_layers.cmake). A folder always includes its own headers; anything not
# listed here, such as an include from a lower folder of a higher one, fails the build.
#
# Keep this table, the libraries' DEPS and the README's "Layout of the code" in step.
set(TAZU_LAYERS
  "platform/foundation:"
  "platform/views:platform/foundation"
  "platform/drawing:platform/views platform/foundation"
  "snapshot:platform/foundation"
  "storage:snapshot platform/foundation"
  "appearance:snapshot platform/views platform/foundation"
  "calendar:appearance snapshot platform/views platform/foundation"
  "plans:appearance snapshot platform/views platform/foundation"
  "shell:calendar plans storage appearance snapshot platform/views platform/foundation"
  # The program and its modules; only the modules link the drawing layer.
  "app:shell calendar plans storage appearance snapshot platform/views platform/drawing platform/foundation"
)
