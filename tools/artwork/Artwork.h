#pragma once

#include <QPainter>
#include <QSizeF>
#include <functional>
#include <string>
#include <vector>

namespace orbisend::artwork {

// One image the product names: its file name ("cell.png", "bkg_1.jpg"), its size in points and
// the code that draws it. The tool renders it at scales 1 and 2 (name and name@2x).
struct Artwork {
    std::string fileName;
    QSizeF size;
    std::function<void(QPainter&, QSizeF)> draw;
};

std::vector<Artwork>& registry();

// Registers artwork at start-up: `static Registration cell{{"cell.png", {300, 44}, drawCell}};`
struct Registration {
    explicit Registration(Artwork artwork) { registry().push_back(std::move(artwork)); }
};

// Repeatable noise for textures: the same pictures come out on every run.
class Noise {
public:
    explicit Noise(unsigned seed)
        : m_state(seed)
    { }
    double next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<double>(m_state >> 8) / static_cast<double>(1u << 24);
    }

private:
    unsigned m_state;
};

} // namespace orbisend::artwork
