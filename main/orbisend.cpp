#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--version") == 0) {
            std::puts("Orbisend " ORBISEND_VERSION);
            return 0;
        }
    }
    std::puts("Orbisend " ORBISEND_VERSION);
    return 0;
}
