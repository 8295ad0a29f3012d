/*
 * Builds a compound file that holds one named stream, either in memory or written straight to a
 * device. layout_for turns the stream size into sector counts and start sectors. header_of and
 * tail_of then emit the header and everything after the stream from that one Layout, so all three
 * must keep the same order: stream, mini stream, mini table, directory, allocation table,
 * extension sectors. A stream below the cutoff is packed into 64-byte mini sectors kept in the
 * root's stream; a larger one follows the header directly, padded to a whole sector. write and
 * bytes give the same bytes, but write passes a large stream to the device from the caller's
 * buffer.
 */
#include "excel_log/compound_file.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {
constexpr qint64 kSectorSize = 512;
constexpr qint64 kMiniSectorSize = 64;
constexpr qint64 kMiniStreamCutoff = 4096;
constexpr qint64 kHeaderTablePlaces = 109;  // allocation sectors the header lists
// 512 / 4 - 1 = 127 sector numbers, because an extension sector's last slot holds the number of
// the next extension sector.
constexpr qint64 kExtensionPlaces = kSectorSize / 4 - 1;  // and each extension sector, besides its link
constexpr qint64 kEntrySize = 128;

// Allocation table values.
constexpr quint32 kFree = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kTableSector = 0xFFFFFFFD;
constexpr quint32 kExtensionSector = 0xFFFFFFFC;
constexpr quint32 kNoEntry = 0xFFFFFFFF;

// Rounds up: 1000 bytes in 512-byte sectors gives (1000 + 511) / 512 = 2, and 0 bytes gives 0
// sectors.
qint64 sectors_for(qint64 bytes, qint64 size)
{
    return (bytes + size - 1) / size;
}

// Little-endian bytes appended to a buffer.
class Bytes {
public:
    void u16(quint16 value) { put(qToLittleEndian(value)); }
    void u32(quint32 value) { put(qToLittleEndian(value)); }
    void zeros(qint64 count) { data.append(QByteArray(count, '\0')); }
    // Table sectors are padded with 0xFF so that unused slots read as kFree.
    void pad_to_sector(quint8 fill = 0)
    {
        const qint64 rest = data.size() % kSectorSize;
        if (rest != 0)
            data.append(QByteArray(kSectorSize - rest, char(fill)));
    }
    // A chain of `count` consecutive sectors from `first`, as table entries.
    void chain(quint32 first, qint64 count)
    {
        for (qint64 i = 1; i < count; ++i)
            u32(quint32(first + i));
        if (count > 0)
            u32(kEndOfChain);
    }
    void repeat(quint32 value, qint64 count)
    {
        for (qint64 i = 0; i < count; ++i)
            u32(value);
    }

    QByteArray data;

private:
    template <typename T>
    void put(T value)
    {
        data.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
};

// The name is stored as UTF-16 at the entry's start, and its length field counts bytes with the
// terminator, so "Workbook" gives 18. Neither entry has siblings, so the root's child link is the
// tree's only link.
void directory_entry(Bytes& out, const QString& name, quint8 type, quint32 child, quint32 first_sector,
                     quint32 size)
{
    const qsizetype start = out.data.size();
    out.zeros(kEntrySize);
    char* entry = out.data.data() + start;
    for (qsizetype i = 0; i < name.size(); ++i)
        qToLittleEndian(quint16(name[i].unicode()), entry + 2 * i);
    qToLittleEndian(quint16(2 * (name.size() + 1)), entry + 0x40);  // with its terminating zero
    entry[0x42] = char(type);
    entry[0x43] = 1;  // black
    qToLittleEndian(kNoEntry, entry + 0x44);  // no left sibling
    qToLittleEndian(kNoEntry, entry + 0x48);  // no right sibling
    qToLittleEndian(child, entry + 0x4C);
    qToLittleEndian(first_sector, entry + 0x74);
    qToLittleEndian(size, entry + 0x78);
}

// Where everything goes, in sectors counted from the one after the header.
struct Layout {
    qint64 stream_size = 0;
    bool in_mini_stream = false;
    qint64 stream_sectors = 0;  // of a stream from the cutoff on
    qint64 mini_sectors = 0;  // of a stream below it
    qint64 mini_stream_bytes = 0;  // the root's stream: the mini sectors in use
    qint64 mini_stream_sectors = 0;
    qint64 mini_table_sectors = 0;
    qint64 mini_table_start = 0;
    qint64 directory_start = 0;
    qint64 table_start = 0;
    qint64 table_entries = 0;  // before the table's own
    qint64 table_sectors = 0;
    qint64 extension_sectors = 0;

    qint64 end() const { return table_start + table_sectors + extension_sectors; }
};

// A 5000-byte stream is not in the mini stream and takes 10 sectors. The directory goes at sector
// 10, the table starts at 11, and one table sector covers its 12 entries. end() is 12, so the file
// is 512 + 12 * 512 = 6656 bytes. A 100-byte stream instead takes 2 mini sectors (128 bytes),
// which fit one sector, plus one mini table sector. The directory then lands at 2 and the table at
// 3.
Layout layout_for(qint64 stream_size)
{
    Layout layout;
    layout.stream_size = stream_size;
    layout.in_mini_stream = stream_size < kMiniStreamCutoff;
    if (layout.in_mini_stream) {
        layout.mini_sectors = sectors_for(stream_size, kMiniSectorSize);
        layout.mini_stream_bytes = layout.mini_sectors * kMiniSectorSize;
        layout.mini_stream_sectors = sectors_for(layout.mini_stream_bytes, kSectorSize);
        layout.mini_table_sectors = sectors_for(layout.mini_sectors * 4, kSectorSize);
    } else {
        layout.stream_sectors = sectors_for(stream_size, kSectorSize);
    }
    layout.mini_table_start = layout.stream_sectors + layout.mini_stream_sectors;
    layout.directory_start = layout.mini_table_start + layout.mini_table_sectors;
    layout.table_start = layout.directory_start + 1;  // two entries fill half a sector
    // Every sector before the table needs one table entry, so their count equals the table's first
    // sector number.
    layout.table_entries = layout.table_start;

    // The table lists its own sectors and the extension sectors too, which
    // may take more sectors: worked out until it holds still.
    qint64 table = 0, extensions = 0;
    for (;;) {
        // Starting from zero, each recount can only raise the counts, so the loop stops once an
        // added table or extension sector no longer changes either count.
        const qint64 needed = sectors_for((layout.table_entries + table + extensions) * 4, kSectorSize);
        if (needed != table) {
            table = needed;
            continue;
        }
        // Past the header's 109 places, each extension sector lists 127 more; 120 table sectors
        // need ceil(11 / 127) = 1 extension.
        const qint64 extension_needed =
            table > kHeaderTablePlaces ? sectors_for(table - kHeaderTablePlaces, kExtensionPlaces) : 0;
        if (extension_needed != extensions) {
            extensions = extension_needed;
            continue;
        }
        break;
    }
    layout.table_sectors = table;
    layout.extension_sectors = extensions;
    return layout;
}

// The fixed fields take 76 bytes and the 109 table places take 436 more, so the header fills
// exactly one 512-byte sector. Sector numbers in it count from the sector after the header, as
// Layout does.
QByteArray header_of(const Layout& layout)
{
    Bytes out;
    out.data.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.zeros(16);  // class id
    out.u16(0x003E);  // minor version
    out.u16(0x0003);  // major version: 512-byte sectors
    out.u16(0xFFFE);  // little-endian
    out.u16(9);  // sector size 2^9
    out.u16(6);  // mini sector size 2^6
    out.zeros(10);  // reserved, and no count of directory sectors
    out.u32(quint32(layout.table_sectors));
    out.u32(quint32(layout.directory_start));
    out.u32(0);  // transactions
    out.u32(quint32(kMiniStreamCutoff));
    // With no mini table, as for a stream from the cutoff on, the field holds end of chain instead
    // of a sector number.
    out.u32(layout.mini_table_sectors > 0 ? quint32(layout.mini_table_start) : kEndOfChain);
    out.u32(quint32(layout.mini_table_sectors));
    out.u32(layout.extension_sectors > 0 ? quint32(layout.table_start + layout.table_sectors) : kEndOfChain);
    out.u32(quint32(layout.extension_sectors));
    const qint64 listed = std::min(layout.table_sectors, kHeaderTablePlaces);
    for (qint64 i = 0; i < listed; ++i)
        out.u32(quint32(layout.table_start + i));
    out.repeat(kFree, kHeaderTablePlaces - listed);
    return out.data;
}

// Everything after the stream's own sectors (or, for a stream in the mini
// stream, after the header), to the end of the file.
QByteArray tail_of(const Layout& layout, const QString& stream_name, const QByteArray& stream)
{
    Bytes out;
    if (layout.in_mini_stream) {
        // A mini stream-sized stream has no regular sectors, so the mini stream starts at sector 0
        // and is padded to a whole sector. The mini table follows it, chaining mini sectors 0..n-1
        // with 0xFF marking the rest free.
        out.data.append(stream);
        out.zeros(layout.mini_stream_bytes - layout.stream_size);
        out.pad_to_sector();
        out.chain(0, layout.mini_sectors);
        out.pad_to_sector(0xFF);
    }

    const quint32 root_first = layout.mini_stream_bytes > 0 ? 0 : kEndOfChain;
    directory_entry(out, QStringLiteral("Root Entry"), 5, 1, root_first, quint32(layout.mini_stream_bytes));
    // Sector 0 is either the stream's first regular sector or mini sector 0. An empty stream has
    // no chain at all.
    const quint32 stream_first = layout.in_mini_stream && layout.mini_sectors == 0 ? kEndOfChain : 0;
    directory_entry(out, stream_name, 2, kNoEntry, stream_first, quint32(layout.stream_size));
    out.pad_to_sector();

    // Each entry's position is its sector's number, so these calls must follow the layout's order.
    // For a small stream stream_sectors is 0, and the mini stream chain starts at sector 0.
    out.chain(0, layout.stream_sectors);
    out.chain(quint32(layout.stream_sectors), layout.mini_stream_sectors);
    out.chain(quint32(layout.mini_table_start), layout.mini_table_sectors);
    out.chain(quint32(layout.directory_start), 1);
    out.repeat(kTableSector, layout.table_sectors);
    out.repeat(kExtensionSector, layout.extension_sectors);
    out.pad_to_sector(0xFF);

    qint64 listed = kHeaderTablePlaces;
    // Extension sectors sit right after the table sectors. Each one lists the next run of up to
    // 127 table sectors, then links to the following extension or ends the chain.
    for (qint64 extension = 0; extension < layout.extension_sectors; ++extension) {
        const qint64 places = std::min(layout.table_sectors - listed, kExtensionPlaces);
        for (qint64 i = 0; i < places; ++i)
            out.u32(quint32(layout.table_start + listed + i));
        listed += places;
        const bool last = extension + 1 == layout.extension_sectors;
        out.repeat(kFree, kExtensionPlaces - places);
        out.u32(last ? kEndOfChain : quint32(layout.table_start + layout.table_sectors + extension + 1));
    }
    return out.data;
}
}  // namespace

namespace compound_file {

qint64 file_size(qsizetype stream_size)
{
    // The header sector plus every sector the layout places after it.
    return kSectorSize + layout_for(stream_size).end() * kSectorSize;
}

qint64 write(QIODevice& device, const QString& stream_name, const QByteArray& stream)
{
    const Layout layout = layout_for(stream.size());
    qint64 written = 0;
    // Counts whatever the device took, a failed write counting as 0, and reports whether the whole
    // piece went. A short piece stops the remaining writes.
    const auto put = [&](const char* data, qint64 size) {
        const qint64 done = device.write(data, size);
        written += std::max<qint64>(done, 0);
        return done == size;
    };
    const QByteArray header = header_of(layout);
    if (!put(header.constData(), header.size()))
        return written;
    // A large stream goes to the device from the caller's buffer without being copied into the
    // file.
    if (!layout.in_mini_stream && !put(stream.constData(), stream.size()))
        return written;
    QByteArray tail;
    if (!layout.in_mini_stream) {
        // Zeros pad the stream to a whole sector before the directory sector.
        tail = QByteArray(layout.stream_sectors * kSectorSize - stream.size(), '\0');
        tail.append(tail_of(layout, stream_name, stream));
    } else {
        tail = tail_of(layout, stream_name, stream);
    }
    // Its result is left unused, because `written` already shows any shortfall to the caller.
    put(tail.constData(), tail.size());
    return written;
}

QByteArray bytes(const QString& stream_name, const QByteArray& stream)
{
    const Layout layout = layout_for(stream.size());
    QByteArray file = header_of(layout);
    // Reserving the exact final size avoids regrowth while the stream and tail are appended.
    file.reserve(file_size(stream.size()));
    if (!layout.in_mini_stream) {
        file.append(stream);
        file.append(QByteArray(layout.stream_sectors * kSectorSize - stream.size(), '\0'));
    }
    file.append(tail_of(layout, stream_name, stream));
    return file;
}

}  // namespace compound_file
