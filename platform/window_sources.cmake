# The window services on Qt 6 Widgets (included by platform/CMakeLists.txt).
find_package(Qt6 REQUIRED COMPONENTS Widgets Network)
add_library(platform_qt STATIC
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filechooser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instances.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgbox_qt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_qt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows.cpp
)
target_include_directories(platform_qt PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_qt PUBLIC platform Qt6::Widgets Qt6::Network)
