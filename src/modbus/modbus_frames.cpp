/*
 * Builds and checks the Modbus/TCP frames exchanged with the meter. Each request is a seven-byte
 * header followed by the PDU, built with transaction 0 and unit 1, so set_transaction must give it
 * its id before it is sent. Incoming frames are read with word_at and parse_header and judged in
 * two ways: frame_agrees_with_itself checks a frame's length field against its function, and
 * reply_fits_request checks a reply's shape against the stored request. exception_text turns a
 * reply's exception code into text for the operator.
 */
#include "modbus/modbus_frames.h"

#include "catalogue/register_catalogue.h"

#include <cstring>

namespace modbus {
namespace {
// Most significant byte first, as Modbus requires: 0x1234 appends 0x12, then 0x34.
void append_word(QByteArray& frame, uint16_t word)
{
    frame.append(char(word >> 8));
    frame.append(char(word & 0xFF));
}

// Transaction 0, protocol 0, the length of what follows the length field, unit 1,
// written over the first header_bytes of `frame`.
void put_header(char* frame, int pdu_bytes)
{
    // The length field counts the unit byte plus the PDU: a five-byte read PDU gives length 6.
    const uint16_t length = uint16_t(1 + pdu_bytes);
    // The four zeros are the transaction and protocol ids, and the seven values fill the
    // header_bytes array.
    const char bytes[header_bytes] = {0, 0, 0, 0, char(length >> 8), char(length & 0xFF), char(meter_unit)};
    std::memcpy(frame, bytes, header_bytes);
}

QByteArray header(int pdu_bytes)
{
    // Uninitialized storage is enough because put_header overwrites all seven bytes.
    QByteArray frame(header_bytes, Qt::Uninitialized);
    put_header(frame.data(), pdu_bytes);
    return frame;
}
}  // namespace

uint16_t word_at(const QByteArray& frame, int index)
{
    // Returns 0 instead of reading past the end, so a 0 can mean either a short frame or a true
    // zero word.
    return frame.size() >= index + 2 ? uint16_t((uint8_t(frame[index]) << 8) | uint8_t(frame[index + 1])) : 0;
}

std::optional<frame_header> parse_header(const QByteArray& frame)
{
    // Eight bytes are needed: the seven header bytes plus the function byte at index 7.
    if (frame.size() < header_bytes + 1)
        return std::nullopt;
    return frame_header{word_at(frame, 0), word_at(frame, 2), word_at(frame, 4), uint8_t(frame[6]),
                        uint8_t(frame[7])};
}

void set_transaction(QByteArray& frame, uint16_t transaction)
{
    // A frame shorter than two bytes is left untouched.
    if (frame.size() < 2)
        return;
    frame[0] = char(transaction >> 8);
    frame[1] = char(transaction & 0xFF);
}

QByteArray read_request(uint8_t function, uint16_t start, uint16_t count)
{
    // Every poll step sends one: built in one piece rather than byte by byte.
    char frame[read_request_bytes];
    // read_request(3, 512, 20) gives 00 00 00 00 00 06 01 03 02 00 00 14: a header with length 6,
    // then function, start and count.
    put_header(frame, read_request_bytes - header_bytes);
    const char pdu[] = {char(function), char(start >> 8), char(start & 0xFF), char(count >> 8), char(count & 0xFF)};
    static_assert(header_bytes + sizeof pdu == read_request_bytes);
    std::memcpy(frame + header_bytes, pdu, sizeof pdu);
    return QByteArray(frame, read_request_bytes);
}

uint16_t user_assignable_map_start(int meter_code)
{
    return is_DR62XX_family(meter_code) ? 9500 : 512;
}

QByteArray mapping_read_request(int meter_code)
{
    // Twenty holding registers (function 3), read from the map start for that meter code.
    return read_request(read_holding_registers, user_assignable_map_start(meter_code), 20);
}

QByteArray write_registers_request(uint16_t start, const QByteArray& values)
{
    // The PDU is function, start, quantity and byte count (six bytes) plus the values, so four
    // registers (eight bytes) give length 15.
    QByteArray frame = header(6 + int(values.size()));
    frame.append(char(write_multiple_registers));
    append_word(frame, start);
    append_word(frame, uint16_t(values.size() / 2));
    frame.append(char(values.size()));
    frame.append(values);
    return frame;
}

bool frame_agrees_with_itself(QByteArrayView frame)
{
    // A head too short to show its function is treated as agreeing, since more bytes may still
    // arrive.
    if (frame.size() < header_bytes + 1)
        return true;
    const int length = (uint8_t(frame[4]) << 8) | uint8_t(frame[5]);
    const uint8_t function = uint8_t(frame[7]);
    // An exception reply carries only unit, function and code, hence length 3 whatever its
    // function.
    if (function & exception_flag)
        return length == 3;  // unit, function, exception code
    switch (function) {
    case read_holding_registers:
    case read_input_registers:
        // The byte count at index 8 has not arrived yet, so only the lower bound of the length can
        // be checked.
        if (frame.size() < header_bytes + 2)
            return length >= 3;
        // For example, a read answer with byte count 40 must announce length 43.
        return length == 3 + uint8_t(frame[8]);  // unit, function, byte count, the bytes
    case write_single_register:
    case write_multiple_registers:
        return length == 6;  // unit, function, two words
    default:
        return true;
    }
}

bool reply_fits_request(const QByteArray& request, const QByteArray& reply)
{
    const std::optional<frame_header> asked = parse_header(request);
    const std::optional<frame_header> answered = parse_header(reply);
    // Both frames must parse, and the reply must reach index 8, the first byte after its function.
    if (!asked || !answered || reply.size() < header_bytes + 2)
        return false;
    // An exception to the function asked counts as a fitting answer: request function 3, reply
    // 0x83.
    if (answered->function == uint8_t(asked->function | exception_flag))
        return true;
    if (answered->function != asked->function)
        return false;
    if (asked->function == read_holding_registers || asked->function == read_input_registers) {
        // The quantity asked for is read from bytes 10 and 11 of the request.
        if (request.size() < read_request_bytes)
            return false;
        const int byte_count = uint8_t(reply[8]);
        // Twenty registers asked require byte count 40 and at least 49 reply bytes (7 + 2 + 40).
        return byte_count == 2 * word_at(request, 10) && reply.size() >= header_bytes + 2 + byte_count;
    }
    // A write's echo repeats its start register and quantity (function 6:
    // its register and value): an echo of another write answers another.
    if (asked->function == write_multiple_registers || asked->function == write_single_register)
        return request.size() >= read_request_bytes && reply.size() >= read_request_bytes
               && reply.mid(8, 4) == request.mid(8, 4);
    // For any other function, a matching function byte is enough.
    return true;
}

QString exception_text(uint8_t code)
{
    // Codes 1 to 5, 10 and 11 have names; any other code is shown with two digits, so 6 reads
    // "Exception : 06".
    switch (code) {
    case 1: return QStringLiteral("Exception : 01 Illegal Function");
    case 2: return QStringLiteral("Exception : 02 Illegal Data Address");
    case 3: return QStringLiteral("Exception : 03 Illegal Data Value");
    case 4: return QStringLiteral("Exception : 04 Slave Device Failure ");
    case 5: return QStringLiteral("Exception : 05 Slave Device Busy");
    // A gateway's own codes, so that the operator is never left without a word.
    case 10: return QStringLiteral("Exception : 10 Gateway Path Unavailable");
    case 11: return QStringLiteral("Exception : 11 Gateway Target Device Failed to Respond");
    default: return QStringLiteral("Exception : %1").arg(int(code), 2, 10, QLatin1Char('0'));
    }
}

}  // namespace modbus
