// Build tool: writes the program's icon (res/veskmail.xpm) as a PNG file for
// the desktop's icon theme. Usage: xpm2png OUTPUT.png
#include <QImage>

#include <cstdio>

#include "res/veskmail.xpm"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xpm2png OUTPUT.png\n");
    return 2;
  }
  QImage image(veskmail_xpm);
  if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "xpm2png: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
