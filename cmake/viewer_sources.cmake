# The viewer's own sources, the same for every build of it (the desktop,
# Windows, arm64 and the page): its entry, and the rest, which the
# in-process tests and the benchmark link as well.
set(velsidra_main_source ${PROJECT_SOURCE_DIR}/app/main.cpp)
set(velsidra_core_sources
  ${PROJECT_SOURCE_DIR}/app/key_controls.cpp
  ${PROJECT_SOURCE_DIR}/app/window_setup.cpp
  ${PROJECT_SOURCE_DIR}/render/scene.cpp
  ${PROJECT_SOURCE_DIR}/render/solid.cpp)
set(velsidra_include_dirs ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR}/render)
