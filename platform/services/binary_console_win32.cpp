// Standard output and error of the Windows program in binary mode. Every
// text of the program carries its own "\r\n", which the C runtime's text
// mode would turn into "\r\r\n"; in binary mode the console gets the same
// bytes as on every other system. Linked into the Windows program alone,
// it runs before main.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct BinaryConsole {
  BinaryConsole() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
} binaryConsole;

}  // namespace
