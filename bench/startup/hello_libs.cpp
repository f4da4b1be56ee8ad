// A hello-world with veze's shared-library closure and none of its code: the
// floor that `veze version` is measured against. The build links it against
// the same libraries as veze with --no-as-needed, so the loader maps and
// relocates all of them although nothing here calls into them.
#include <iostream>

int main() {
  std::cout << "hello\n";
  return 0;
}
