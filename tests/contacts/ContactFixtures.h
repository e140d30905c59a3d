#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Files.h"

namespace orbisend {

// The bytes of a file under tests/contacts/fixtures/: vCards written the way real exports write them.
inline Data fixture(const std::string& name)
{
    const char* source = std::getenv("ORBISEND_SOURCE_DIR");
    const std::filesystem::path root = source ? source : ORBISEND_TEST_SOURCE_DIR;
    auto bytes = readFile(root / "tests" / "contacts" / "fixtures" / name);
    EXPECT_TRUE(bytes.ok()) << name;
    return bytes.ok() ? *bytes : Data {};
}

} // namespace orbisend
