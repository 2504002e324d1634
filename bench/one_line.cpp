// The reference for the start-up case: a C++ program that prints one line.
#include <iostream>

int main() {
  std::cout << "one line" << std::endl;
  return 0;
}
