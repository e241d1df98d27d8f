// The memory set-up of the memory-map tests, built into this test program too.
#include "c64/mem_test_support.cpp"
