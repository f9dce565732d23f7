// Build-time generator: writes a C++ source holding a network file behind the
// 32-byte name field, or an empty image when no file is given.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: embed_network OUTPUT.cpp NAME [NETWORK-FILE]\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "// Generated at build time: the embedded network image.\n#include <cstddef>\n\n");
  std::fprintf(out, "alignas(64) extern const unsigned char EmbeddedNetworkImage[] = {\n");
  size_t size = 0;
  if (argc > 3 && argv[3][0]) {
    FILE* in = std::fopen(argv[3], "rb");
    if (!in) {
      std::fprintf(stderr, "embed_network: can't open %s\n", argv[3]);
      return 1;
    }
    char name[32] = {0};
    std::strncpy(name, argv[2], sizeof name - 1);
    for (unsigned char c : name) std::fprintf(out, "%u,", c), ++size;
    std::fprintf(out, "\n");
    int c;
    while ((c = std::fgetc(in)) != EOF) {
      std::fprintf(out, "%d,", c);
      if (++size % 32 == 0) std::fprintf(out, "\n");
    }
    std::fclose(in);
  } else {
    std::fprintf(out, "0");
  }
  std::fprintf(out, "};\nextern const size_t EmbeddedNetworkSize = %zu;\n", size);
  return std::fclose(out) == 0 ? 0 : 1;
}
