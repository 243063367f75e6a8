// The yardstick for the program's start-up: a Qt Core program that prints its version.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("Qt %s\n", qVersion());
  return 0;
}
