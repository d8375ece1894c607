#pragma once

#include <cstdint>
#include <string>

namespace vk::link {

enum class TDtrControl { DtrEnable, DtrDisable, DtrHandshake };
enum class TRtsControl { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };
enum class TByteSize { _5, _6, _7, _8 };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { _1, _1_5, _2 };

// Everything a serial channel can be told about its port. The defaults are
// the channel's own; MainWindowCommSettings() gives the values the station
// uses for every programmer. How each field maps onto a POSIX terminal is
// described at TComm's line-setting code: some are stored and reported only.
struct CommSettings
{
    std::string CommName = "COM2";
    std::uint32_t BaudRate = 9600;
    bool ParityCheck = false;
    bool Outx_CtsFlow = false;
    bool Outx_DsrFlow = false;
    TDtrControl DtrControl = TDtrControl::DtrEnable;
    bool DsrSensitivity = false;
    bool TxContinueOnXoff = true;
    bool Outx_XonXoffFlow = true;
    bool Inx_XonXoffFlow = true;
    bool ReplaceWhenParityError = false;
    bool IgnoreNullChar = false;
    TRtsControl RtsControl = TRtsControl::RtsEnable;
    std::uint16_t XonLimit = 500;
    std::uint16_t XoffLimit = 500;
    TByteSize ByteSize = TByteSize::_8;
    TParity Parity = TParity::None;
    TStopBits StopBits = TStopBits::_1;
    std::uint8_t XonChar = 0x11;
    std::uint8_t XoffChar = 0x13;
    std::uint8_t ReplacedChar = 0x00;
    // Milliseconds. The reader posts what it gathered once the line has been
    // quiet this long, or earlier when the bytes end a frame.
    std::uint32_t ReadIntervalTimeout = 100;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;

    bool operator==(const CommSettings&) const = default;
};

// The settings of every programmer channel: 1,000,000 baud 8N2, no flow
// control, DTR and RTS dropped, a 3 ms quiet interval ends a received block.
inline CommSettings MainWindowCommSettings()
{
    CommSettings settings;
    settings.BaudRate = 1000000;
    settings.DtrControl = TDtrControl::DtrDisable;
    settings.TxContinueOnXoff = false;
    settings.Outx_XonXoffFlow = false;
    settings.Inx_XonXoffFlow = false;
    settings.RtsControl = TRtsControl::RtsDisable;
    settings.StopBits = TStopBits::_2;
    settings.ReadIntervalTimeout = 3;
    return settings;
}

} // namespace vk::link
