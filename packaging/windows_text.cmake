# Writes a text file as Windows programs expect one: CR LF line ends and,
# for UTF-8 with letters beyond ASCII, a byte order mark, by which Notepad
# and others tell UTF-8 from the system's code page.
#   cmake -DIN=source -DOUT=target [-DBOM=ON] -P windows_text.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BOM)
  string(ASCII 239 187 191 bom)
  string(PREPEND text "${bom}")
endif()
file(WRITE "${OUT}" "${text}")
