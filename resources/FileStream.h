#pragma once

#include <cstdint>

namespace GAME {

class FileSource;

// Reads a whole file into one buffer in the background. The caller calls Read
// (once a frame, for example) until it returns READ_DONE or READ_FAILED, then
// uses GetBuffer up to GetBytesRead. One thread uses a stream at a time.
class FileStream
{
public:
    enum ReadStatus
    {
        READ_STARTED = 0,
        READ_IN_FLIGHT = 1,
        READ_DONE = 2,
        READ_FAILED = 3,
    };

    virtual ~FileStream() = default;

    virtual FileSource* GetSource() const = 0;
    virtual uint32_t GetFileSize() const = 0;
    virtual ReadStatus Read(uint32_t bytesWanted) = 0;
    // How many bytes from the start of the file are in the buffer.
    virtual uint32_t GetBytesRead() const = 0;
    virtual void const* GetBuffer() const = 0;
};

} // namespace GAME
