// A rule file of any content read as an import reads it: the bounds before parsing, then the
// control block and channels 0 to 3 into their blocks.
#include "IntelRuleManager.h"
#include <tinyxml.h>
#include <QByteArray>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A sealed password opens with the key of this (temporary) user folder.
    static QTemporaryDir home;
    setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<TiXmlDocument> doc = CIntelRuleManager::ParseRuleFile(bytes);
    if (!doc)
        return 0;
    CIntelRuleManager mgr;
    std::vector<std::uint8_t> ctrl(CIntelRuleManager::CTRL_CFG_SIZE, 0);
    mgr.ReadCtrlCfg(doc->RootElement(), ctrl.data());
    for (int c = 0; c < 4; ++c) {
        std::vector<std::uint8_t> block(CIntelRuleManager::CHAN_BLOCK_SIZE, 0);
        int score = 0, similarity = 0;
        CIntelRuleManager::ReadChannel(doc->RootElement(), c, block.data(), score, similarity);
    }
    return 0;
}
