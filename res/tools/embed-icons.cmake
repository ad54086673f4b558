# Build step: writes OUTPUT, a C++ source that holds the icon theme's
# pictures ICON_DIR/NxN/veskmail.png for each N of SIZES (a comma-separated
# list, smallest first) as the table VeskMailIconImages (res/resources.h).
#   cmake -DICON_DIR=... -DSIZES=16,32 -DOUTPUT=... -P embed-icons.cmake
string(REPLACE "," ";" size_list "${SIZES}")
set(text "// Written by res/tools/embed-icons.cmake from res/icons: the icon's pictures\n")
string(APPEND text "// at the sizes of the desktop's icon theme, as the bytes of PNG files.\n")
string(APPEND text "#include \"res/resources.h\"\n\nnamespace {\n\n")
set(table "")
foreach(size IN LISTS size_list)
  file(READ "${ICON_DIR}/${size}x${size}/veskmail.png" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line keep the lines short.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "const unsigned char Png${size}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND table "    {Png${size}, sizeof Png${size}},\n")
endforeach()
string(APPEND text "}  // namespace\n\nconst ICONIMAGE VeskMailIconImages[] = {\n${table}};\n")
list(LENGTH size_list count)
string(APPEND text "const int VeskMailIconImageCount = ${count};\n")
file(WRITE "${OUTPUT}" "${text}")
