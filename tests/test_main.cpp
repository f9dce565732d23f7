/*
 * Runs all tests between one shared set-up and one tear-down.
 */
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InitChessForTests();
  int result = RUN_ALL_TESTS();
  FreeTestBoards();
  return result;
}
