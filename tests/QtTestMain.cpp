#include <QApplication>
#include <gtest/gtest.h>

// One QApplication for the whole test process; each test makes its own windows.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
