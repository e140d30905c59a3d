#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "foundation/WorkQueue.h"
#include "platform/media/Image.h"
#include "platform/photos/PhotoLibrary.h"
#include "transfer/TransferContext.h"

namespace orbisend {

// Looks up the library items of a list, and makes their thumbnails, ahead of their turn: while
// the peer stores the items sent, the next ones get ready beside the loop (decoding a photo costs
// more than sending a small one), so each item's packets leave as soon as its turn comes.
// Answers of lookups made before the last reset() are dropped. Main thread only; the thumbnails
// are made on the context's thumbnail threads, or on the loop without any.
class ListReadAhead {
public:
    // An item of a list still to go: a library URL, or a contact's file.
    struct Entry {
        std::string url;
        bool isVideo = false;
    };
    struct Thumbnail {
        Data png;
        Image picture;
    };
    // A prepared item whose turn came: no asset when the library does not have it.
    struct Ready {
        std::shared_ptr<Asset> asset;
        std::optional<Thumbnail> thumbnail;
        int remaining = 0;
    };

    // start: told of the item the list reached once it is ready, maybe at once.
    ListReadAhead(TransferContext& context, std::function<void(Ready)> start);
    ListReadAhead(const ListReadAhead&) = delete;
    ListReadAhead& operator=(const ListReadAhead&) = delete;

    // Asks the library for one asset; nothing is answered after a reset().
    void lookUp(const std::string& url, std::function<void(std::shared_ptr<Asset>)> answer);
    // Starts preparing the first of upcoming not yet prepared. Without thumbnails the items are
    // only looked up (a peer that is sent few of them).
    void prepare(const std::deque<Entry>& upcoming, bool thumbnails);
    // The list reached url, with this many left after it: true when it was prepared (start then
    // runs once it is ready); false when it was not, and what was prepared is dropped.
    bool take(const std::string& url, int remaining);
    // A transfer ended or begins: nothing prepared or asked for counts any more.
    void reset();

private:
    struct Prepared {
        std::string url;
        std::uint64_t serial = 0;
        bool answered = false;
        // The list reached it; it starts as soon as it is answered.
        bool wanted = false;
        int remaining = 0;
        std::shared_ptr<Asset> asset;
        std::optional<Thumbnail> thumbnail;
    };

    void makeThumbnail(std::uint64_t serial, std::shared_ptr<Asset> asset);
    void answered(std::uint64_t serial, std::shared_ptr<Asset> asset, std::optional<Thumbnail> thumbnail);
    void startFront();

    // Enough that the thumbnail queues never wait on the loop between two items (10,000 small
    // photos 8 % faster than with 8; 64 were no faster). Each holds its thumbnail and its PNG,
    // about 33 KB.
    static constexpr std::size_t itemsPreparedAhead = 32;

    TransferContext& m_context;
    std::function<void(Ready)> m_start;
    // In list order: the front of the sender's list, or the item just taken from it while it
    // waits for its answer.
    std::deque<Prepared> m_prepared;
    std::uint64_t m_serial = 0;
    std::uint64_t m_generation = 0;
    // One queue per thread, made at first use, as many as the context asks for.
    std::vector<std::unique_ptr<WorkQueue>> m_thumbnailWork;
};

} // namespace orbisend
