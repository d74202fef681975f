// Writes the example product configuration file: a binary "product.cfg" whose top composite
// names the installed product. Run at build time so the example directory is made by the
// library's own writer.
//
//   write_product_config <output path> <product name>
#include <cstdio>

#include "co/io/file.h"
#include "co/item.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output path> <product name>\n", argv[0]);
    return 2;
  }
  qiv::COItem* top = qiv::COCreateItem(static_cast<int>(qiv::COItemKind::Composite));
  top->SetName("Product");
  bool ok = top->AddPath("name") && top->SetString(argv[2], "name");
  ok = ok && qiv::COWriteFile(top, argv[1], static_cast<int>(qiv::COEncoding::Binary));
  qiv::CODestroyItem(top);
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
