/*
 * Hands argc and argv to driver::main and returns its result as the exit status.
 */
#include "app/driver.hpp"

int main(int argc, char** argv) { return driver::main(argc, argv); }
