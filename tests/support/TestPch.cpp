// The program that carries the precompiled GoogleTest headers of the suites
// (see tests/CMakeLists.txt); it does nothing itself.
int main()
{
    return 0;
}
