#pragma once

#include <functional>

#include "uikit/TableView.h"

// What the screen benchmarks share: the process's peak memory, Qt's loop run until a condition
// holds, and a whole table scrolled a step at a time beside a baseline of plain rows.
namespace orbisend::bench {

double peakMemoryMiB();

// Runs work in a child process and answers its exit code, so that each part's memory is its
// own: a heap grown by the preparation or by another screen stays with its process.
int inChild(const std::function<int()>& work);

// Runs Qt's loop (and so ours) until done holds; false after a generous deadline.
bool runUntil(const std::function<bool()>& done, double seconds = 120);

struct Scrolled {
    double longestStep = 0;
    double typicalStep = 0;
    double slowStep = 0; // the 99th percentile
    int steps = 0;
};

// Scrolls table from top to bottom stepPoints at a time, each step drawn before the next; the
// longest step is the longest the loop was held.
Scrolled scrollWhole(ui::TableView& table, double stepPoints);

// The baseline: as many rows of plain text cells.
class PlainRows final : public ui::TableViewDataSource {
public:
    explicit PlainRows(int rows)
        : m_rows(rows)
    { }
    int numberOfRowsInSection(ui::TableView&, int) override { return m_rows; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;

private:
    int m_rows;
};

} // namespace orbisend::bench
