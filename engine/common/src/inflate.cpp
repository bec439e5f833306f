#include "quillora/common/inflate.h"

#include "quillora/common/handle.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>

namespace quillora {
namespace {

int windowBits(DeflateWrapper wrapper) {
    switch (wrapper) {
    case DeflateWrapper::Zlib:
        return MAX_WBITS;
    case DeflateWrapper::Gzip:
        return 16 + MAX_WBITS;
    case DeflateWrapper::ZlibOrGzip:
        return 32 + MAX_WBITS;
    case DeflateWrapper::Raw:
        return -MAX_WBITS;
    }
    return MAX_WBITS;
}

// The room the output is given first; it then doubles, up to one byte past the limit and no
// further, so that a stream stopped there holds no more memory than it must.
constexpr std::size_t kFirstStep = 64 * 1024;

} // namespace

Inflated inflateBounded(std::span<const std::uint8_t> data, DeflateWrapper wrapper,
                        std::size_t limit) {
    Inflated result;
    z_stream z{};
    if (inflateInit2(&z, windowBits(wrapper)) != Z_OK)
        return result;
    const Handle<z_stream, inflateEnd> inflating(&z);
    // One byte past the limit is what tells a stream that goes on from one that ends there.
    const std::size_t room = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    std::vector<std::uint8_t>& out = result.bytes;
    std::size_t fed = 0;
    for (;;) {
        if (z.avail_in == 0 && fed < data.size()) {
            const std::size_t take = std::min<std::size_t>(data.size() - fed, UINT_MAX);
            z.next_in = const_cast<Bytef*>(data.data() + fed);
            z.avail_in = static_cast<uInt>(take);
            fed += take;
        }
        const std::size_t have = out.size();
        const std::size_t step =
            std::min({std::max(have, kFirstStep), room - have, std::size_t{UINT_MAX}});
        out.reserve(have + step);
        out.resize(have + step);
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(step);
        const int status = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
        if (out.size() > limit) {
            out.resize(limit);
            result.end = InflateEnd::TooLarge;
            break;
        }
        if (status == Z_STREAM_END) {
            result.end = InflateEnd::Whole;
            break;
        }
        if (status != Z_OK) // Z_BUF_ERROR here: the data ended inside the stream
            break;
    }
    result.used = fed - z.avail_in;
    return result;
}

} // namespace quillora
