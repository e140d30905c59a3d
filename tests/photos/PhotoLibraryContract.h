#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend::testing {

// One photo library under test with what the shared tests need around it.
class Harness {
public:
    virtual ~Harness() = default;
    virtual PhotoLibrary& library() = 0;
    // Runs the callbacks the library posted.
    virtual void runUntilIdle() = 0;
    // An album made outside the library's API; parent lets two albums share a name where the
    // store needs distinct places for them.
    virtual void makeAlbum(const std::string& name, const std::string& parent) = 0;
    virtual void failSaves(const std::string& error) = 0;
    // Files left in the store that are no media (temporary or partial files).
    virtual std::vector<std::filesystem::path> leftoverFiles() const = 0;
    virtual std::filesystem::path scratch() const = 0;
    virtual Data videoBytes() const = 0;
};

struct HarnessFactory {
    std::string name;
    std::function<std::unique_ptr<Harness>()> make;
};

std::vector<HarnessFactory> harnessFactories();

} // namespace orbisend::testing
