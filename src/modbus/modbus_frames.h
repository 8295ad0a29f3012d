#pragma once
// Modbus/TCP frames as the tool sends and receives them: pure builders and
// parsers, no socket and no widgets. Every request is built with transaction
// id 0; the one send function gives it its own id as it goes out.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

namespace modbus {

constexpr uint8_t read_holding_registers = 3;
constexpr uint8_t read_input_registers = 4;
constexpr uint8_t write_single_register = 6;
constexpr uint8_t write_multiple_registers = 16;
constexpr uint8_t exception_flag = 0x80;
constexpr uint8_t meter_unit = 1;
constexpr int header_bytes = 7;         // transaction, protocol, length, unit
constexpr int read_request_bytes = 12;

// The header of a frame and its function byte.
struct frame_header {
    uint16_t transaction = 0;
    uint16_t protocol = 0;
    uint16_t length = 0;  // bytes after the length field
    uint8_t unit = 0;
    uint8_t function = 0;
};

// The 16-bit word at `index` of a frame, most significant byte first; 0 past its end.
uint16_t word_at(const QByteArray& frame, int index);

// The header of a frame of at least eight bytes; none for a shorter one.
std::optional<frame_header> parse_header(const QByteArray& frame);

// Writes `transaction` into bytes 0 and 1 of a frame.
void set_transaction(QByteArray& frame, uint16_t transaction);

// The 12-byte read of `count` registers from `start` (function 3 or 4).
QByteArray read_request(uint8_t function, uint16_t start, uint16_t count);

// First register of the user-assignable map: 9500 on the DR62XX meters,
// 512 on every other code.
uint16_t user_assignable_map_start(int meter_code);

// The read of the twenty registers of the user-assignable map.
QByteArray mapping_read_request(int meter_code);

// The function-16 write of `values` (two bytes per register, most significant
// first) from register `start`.
QByteArray write_registers_request(uint16_t start, const QByteArray& values);

// Whether the bytes of a frame, whole or only its head, agree with its length
// field: a read's answer (function 3 or 4) announces 3 bytes more than its
// byte count, a write's echo (function 6 or 16) 6 bytes, an exception 3 bytes.
// A head too short to tell, and a function the tool never asks, agree so far.
// A frame that disagrees cannot be trusted to end where it says it ends.
bool frame_agrees_with_itself(QByteArrayView frame);

// Whether `reply` has the shape of an answer to `request`: its exception, or
// the same function with the byte count of the registers asked for and all
// their bytes (a read), or the echo of its start register and quantity (a
// write). Headers are not compared here.
bool reply_fits_request(const QByteArray& request, const QByteArray& reply);

// What the operator reads for an exception code of a reply.
QString exception_text(uint8_t code);

}  // namespace modbus
