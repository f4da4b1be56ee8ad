/* A hello-world that needs only libc: the cost of starting any process
 * here. The gap to hello_libs is what the library closure costs. */
#include <stdio.h>

int main(void) {
  puts("hello");
  return 0;
}
