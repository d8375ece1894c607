#pragma once

#include "records/Trace.h"

namespace vk::test {

// A record with every field as the station writes it, the optional ones
// set: the tests change one field at a time.
inline records::TraceRecord SomeTraceRecord()
{
    records::TraceRecord r;
    r.time = "2024-05-01T10:22:33.123+02:00";
    r.host = "line-3";
    r.slot = 2;
    r.port = "/dev/ttyUSB1";
    r.programmer = "VelkorGengX-KFX V1.06";
    r.chip = "KF8F4156QP";
    r.project = "job.pmw";
    r.file = "firmware.hex";
    r.crc = 0x1234;
    r.acc32 = 0x0012ABCD;
    r.imageCrc = 0x4321;
    r.imageAcc32 = 0x0012ABDE;
    r.projectSum = 0x00C0FFEE;
    r.serial = 4096;
    r.operation = "自动";
    r.ok = true;
    r.code = 0;
    r.end = "answer";
    r.result = "编程操作成功！";
    r.ms = 1840;
    return r;
}

} // namespace vk::test
