// A programmer found with older firmware while a sealed job governs the
// run: upgraded only when the station policy says FirmwareUpgrade=yes, and
// then the memo and the trace name the firmware; held back otherwise, the
// programmer unused and the reason said.
#include "core/Format.h"
#include "sim/FirmwareFile.h"
#include "sim/FirmwareImage.h"
#include "support/DataFiles.h"
#include "support/SealedJobs.h"
#include "support/SimulatedStation.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

// Each case starts one simulated programmer that reports V1.06 and puts a V1.07 firmware file in
// the test directory, so an upgrade is on offer.
class SealedUpgrade : public test::SimulatedStation
{
protected:
    void StartOlderProgrammer()
    {
        sim::ServerSetup setup;
        setup.ports.resize(1);
        // This identity's firmware V1.06 is older than the V1.07 in the file written below.
        setup.ports[0].model.identity = "VelkorGengX-KFX V1.06";
        Start(setup);
        // The image is wrapped as a V1.07 firmware file and saved as VKGenKFX.FWR.
        const sim::Bytes file = sim::WriteFirmwareFile("V1.07", sim::MakeFirmwareImage("V1.07", 4096, 9), 9);
        std::ofstream(dir / "VKGenKFX.FWR", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    // True when any memo line contains the given text anywhere.
    bool Said(const std::string& part) const
    {
        return std::any_of(fixture.ui.memo.begin(), fixture.ui.memo.end(),
            [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    // The checksum comes from st.firmware.fileSum, so it matches whatever the station worked out
    // from the file.
    std::string Firmware() const
    {
        return core::Format("VKGenKFX.FWR V1.07, checksum 0x%08X", st.firmware.fileSum);
    }
};

TEST_F(SealedUpgrade, OnlyThePolicyLetsASealedRunUpgrade)
{
    struct Case
    {
        const char* name;
        bool sealedRun;
        bool policyAllows;
        bool upgrades;
    };
    // An unsealed run upgrades whatever the policy says; a sealed run upgrades only when the
    // policy allows it.
    const Case cases[] = {
        { "a job that is not sealed upgrades as always", false, false, true },
        { "a sealed run holds the upgrade back", true, false, false },
        { "a sealed run under FirmwareUpgrade=yes upgrades", true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOlderProgrammer();
        st.policy.folder = "/policy-of-this-test/";
        // The policy is set before StartUp, so the run starts under it.
        st.policy.firmwareUpgrade = c.policyAllows;
        app->SetSealedRun(c.sealedRun);
        app->StartUp({});
        // This confirms the firmware was found, so a held upgrade cannot be put down to a missing
        // file.
        ASSERT_TRUE(st.shared.firmwareAvailable);
        if (c.upgrades) {
            ASSERT_TRUE(RunUntil([this] { return Logged(0, "Firmware 1 Upgrade Completed!"); })) << simLog.str();
            EXPECT_TRUE(app->UpgradeHeld().empty());
            // Only a sealed run quotes the policy line; an unsealed run upgrades without citing
            // it.
            EXPECT_EQ(Said("allowed by the station policy (FirmwareUpgrade=yes): " + Firmware()), c.sealedRun);
            const std::optional<records::TraceRecord> record = app->Records().LastOperation(0);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->operation, "firmware-upgrade");
            EXPECT_NE(record->result.find(core::Format("(firmware V1.07, checksum 0x%08X)", st.firmware.fileSum)),
                std::string::npos)
                << record->result;
        } else {
            // A held upgrade is seen by waiting for UpgradeHeld to give a reason; then the slot
            // must be neither linked nor busy, and the upgrade must never have begun.
            ASSERT_TRUE(RunUntil([this] { return !app->UpgradeHeld().empty(); })) << simLog.str();
            EXPECT_FALSE(st.shared.slots[0].linked) << "the programmer is not used";
            EXPECT_FALSE(st.shared.slots[0].busy);
            EXPECT_FALSE(Logged(0, "开始升级编程器1固件......"));
            EXPECT_TRUE(Said("FirmwareUpgrade=yes")) << "the operator is told why";
            EXPECT_NE(app->UpgradeHeld().find(Firmware()), std::string::npos) << app->UpgradeHeld();
        }
        // Each case needs a fresh station, so the fixture is torn down, the server and app are
        // dropped, and the memo and shared state are cleared before the next StartOlderProgrammer.
        TearDown();
        server.reset();
        app.reset();
        fixture.ui.memo.clear();
        core::ResetSharedState(st);
    }
}

// A batch run decides from its project at start-up, before the search can
// start an upgrade: a sealed one fails, saying why, and downloads nothing.
TEST_F(SealedUpgrade, ASealedBatchRunFailsRatherThanUpgrade)
{
    StartOlderProgrammer();
    const seal::SigningKey engineer = test::NewKey("Wang Lei");
    // WriteKeyPair returns an empty string on success and writes engineer.pub next to the private
    // key.
    ASSERT_EQ(seal::WriteKeyPair((dir / "engineer").string(), engineer), "");
    std::filesystem::create_directory(dir / "trusted-keys");
    // Copying the public key into trusted-keys lets the sealed job's signature be checked against
    // a trusted key.
    std::filesystem::copy_file(dir / "engineer.pub", dir / "trusted-keys/engineer.pub");
    const std::vector<std::uint8_t> sealed = test::Sealed(test::ProjectBytes(4), engineer);
    std::ofstream(dir / "job.pmw", std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    st.policy.folder = "/policy-of-this-test/";
    // Handing StartUp the sealed job makes this a batch run, which fails at start-up because the
    // policy does not allow upgrades.
    app->StartUp({ (dir / "job.pmw").string(), "OFF" });
    ASSERT_TRUE(RunUntil([this] { return !app->BatchFailure().empty(); })) << simLog.str();
    EXPECT_NE(app->BatchFailure().find("FirmwareUpgrade=yes"), std::string::npos) << app->BatchFailure();
    EXPECT_FALSE(Logged(0, "开始升级编程器1固件......"));
    // Begun staying false shows the batch never started a download.
    EXPECT_FALSE(app->Batch().Begun()) << "nothing is downloaded";
}

} // namespace
} // namespace vk
