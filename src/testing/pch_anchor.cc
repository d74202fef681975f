// The source of the program that makes the tests' shared precompiled header (QIV_TEST_PCH): it
// holds nothing of its own; gtest_main gives it a main and it runs no test.
