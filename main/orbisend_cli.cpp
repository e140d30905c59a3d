#include <cstdio>

int main()
{
    std::puts("orbisend-cli " ORBISEND_VERSION);
    return 0;
}
