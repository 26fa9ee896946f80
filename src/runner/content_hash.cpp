// The SHA-256 of a run's input files and the cache of them.
#include "runner/content_hash.h"

#include "recio/sys.h"
#include "text/sha256.h"
#include "text/text_lines.h"
#include "text/whole_number.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <tuple>
#include <vector>

namespace njdeck {
namespace {

// Computes SHA-256 digests of files and keeps them in a cache keyed by file identity (device,
// inode, size and two times), so that an unchanged file need not be read again. load fills the
// cache from the log folder, digest_of and digest_of_open look a file up or hash it and mark the
// entry used, and save writes the used entries back. An empty text in place of a digest means that
// the file could not be opened, read or relied on to hold still.
constexpr std::size_t most_cache_bytes = std::size_t{16} << 20;
constexpr std::size_t hash_chunk_bytes = std::size_t{256} << 10;
constexpr std::size_t cache_fields = 6;

bool is_digest(std::string_view text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::int64_t now_ns()
{
    // The system clock, because the result is compared with file times, which count from the same
    // epoch.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A file that changed so shortly before it was read could change again without a new time.
bool racy(const file_identity& id, std::int64_t read_at)
{
    // Were racy_seconds 2, a file changed 1 second before the read would be racy and one changed 3
    // seconds before would not. A time in the future is racy too.
    const auto margin = static_cast<std::int64_t>(racy_seconds * 1e9);
    return id.modified_ns > read_at - margin || id.changed_ns > read_at - margin;
}

// The whole file from its start through pread, which leaves its offset alone; an empty text
// when a read fails.
}  // namespace

std::string digest_of_file(int fd)
{
    std::vector<char> hash_buffer(hash_chunk_bytes);
    sha256 hash;
    off_t at = 0;
    for (;;) {
        const sys::io_result got = sys::read_at(fd, hash_buffer.data(), hash_buffer.size(), at);
        if (got.error != 0)
            return {};
        // Only a read of no bytes is the end; a short read just moves the offset on. An empty file
        // thus gets the digest of no bytes, not an empty text.
        if (got.bytes == 0)
            return digest_text(hash.finish());
        hash.add(hash_buffer.data(), got.bytes);
        at += static_cast<off_t>(got.bytes);
    }
}

namespace {

template <typename number>
bool read_number(std::string_view field, number& value)
{
    const std::optional<number> read = whole_number_of<number>(field);
    if (read)
        value = *read;
    return read.has_value();
}

// One line of the cache; false when it is not of the cache's form.
bool parse_entry(std::string_view line, file_identity& id, std::string& digest)
{
    // The field order must stay that of hash_cache::text. id and digest may be partly filled when
    // this returns false, so the caller uses them only on true.
    const std::vector<std::string_view> f = fields_of(line, '\t');
    if (f.size() != cache_fields)
        return false;
    digest = f[5];
    return read_number(f[0], id.device) && read_number(f[1], id.inode) &&
           read_number(f[2], id.size) && read_number(f[3], id.modified_ns) &&
           read_number(f[4], id.changed_ns) && is_digest(digest);
}

}  // namespace

std::string digest_of_text(std::string_view text)
{
    sha256 hash;
    hash.add(text.data(), text.size());
    return digest_text(hash.finish());
}

bool hash_cache::identity_order::operator()(const file_identity& a, const file_identity& b) const
{
    // All five members take part, so a file with a new time or size is a different key and does
    // not find its old digest.
    return std::tie(a.device, a.inode, a.size, a.modified_ns, a.changed_ns) <
           std::tie(b.device, b.inode, b.size, b.modified_ns, b.changed_ns);
}

hash_cache hash_cache::load(const folder& log)
{
    hash_cache cache;
    each_line(log.read_text(hash_cache_name, most_cache_bytes), [&](std::string_view line) {
        file_identity id;
        std::string digest;
        // A line that does not parse is skipped and costs only a new hash. Entries start as
        // unused, and as not racy because text writes no racy ones.
        if (parse_entry(line, id, digest))
            cache.known_[id] = {std::move(digest), false, false};
        return true;
    });
    return cache;
}

std::string hash_cache::digest_of_open(int fd)
{
    const sys::file_status st = sys::status(fd);
    // Anything but a regular file, such as a pipe or a device, has no digest here.
    if (st.error != 0 || !st.regular())
        return {};
    const file_identity id = identity_of(st);
    if (const auto found = known_.find(id); found != known_.end()) {
        found->second.used = true;
        return found->second.digest;
    }
    // Taken before the reading starts: after a long read the clock would have moved on, and a file
    // changed just before the read would look old enough.
    const std::int64_t read_at = now_ns();
    std::string digest = digest_of_file(fd);
    // A file that changed while it was read has no one digest.
    const sys::file_status after = sys::status(fd);
    if (digest.empty() || after.error != 0 || identity_of(after) != id)
        return {};
    // A racy digest still serves later lookups in this process, but text leaves it out, so the
    // next run reads the file again.
    known_[id] = {digest, true, racy(id, read_at)};
    return digest;
}

std::string hash_cache::digest_of(const std::string& path)
{
    const sys::open_result opened = sys::open_to_look_at(path.c_str());
    if (opened.fd < 0)
        return {};
    const sys::owned_fd file(opened.fd);
    return digest_of_open(file.get());
}

std::string hash_cache::text() const
{
    std::string out;
    for (const auto& [id, known] : known_) {
        // Entries that nobody asked for since load are dropped, which keeps files no longer in use
        // from piling up in the cache.
        if (!known.used || known.racy)
            continue;
        // Two loops, as the first three numbers are unsigned and the times signed; each number is
        // followed by the TAB that parse_entry splits at.
        for (const std::uint64_t n : {id.device, id.inode, id.size})
            out += std::to_string(n) + '\t';
        for (const std::int64_t n : {id.modified_ns, id.changed_ns})
            out += std::to_string(n) + '\t';
        out += known.digest;
        out += '\n';
    }
    return out;
}

void hash_cache::save(const folder& log) const { log.write_whole(hash_cache_name, text()); }

}  // namespace njdeck
