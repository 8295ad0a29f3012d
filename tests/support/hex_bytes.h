#pragma once
// Frames written the way they read in a capture: "00 01 00 00 ...".
#include <QByteArray>

inline QByteArray hex_bytes(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
