#pragma once

#include <QByteArray>
#include <cstddef>

#include "win/launch/StartRequest.h"

// The message a later start sends to the running window: a tag, the
// modality (0xFF for none), the number of paths, then each path as its
// length and its bytes (32-bit numbers, little-endian). The window answers
// with one byte, kHandOverTaken, once it holds the request.
namespace handover {

inline constexpr char kTaken = '\x06';
// Bounds a message from a misbehaving sender.
inline constexpr size_t kMaxPaths = 100000;
inline constexpr size_t kMaxPathBytes = 65536;

QByteArray Encode(const StartRequest& request);

enum class Parse { Incomplete, Complete, Invalid };
// Reads a message from the start of bytes. Complete fills request (the
// message must be all of bytes); Incomplete asks for more; Invalid ends
// the connection.
Parse Decode(const QByteArray& bytes, StartRequest& request);

}  // namespace handover
