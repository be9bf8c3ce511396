// The decodes' pixel budget set for a test, the former size back at its end.
#pragma once
#include <vplat/picture.h>

namespace vtest {

class CPixelBudgetOf {
public:
    explicit CPixelBudgetOf(long long pixels) : m_nFormer(vpic::SetPixelBudget(pixels)) {}
    ~CPixelBudgetOf() { vpic::SetPixelBudget(m_nFormer); }
    CPixelBudgetOf(const CPixelBudgetOf&) = delete;
    CPixelBudgetOf& operator=(const CPixelBudgetOf&) = delete;

private:
    long long m_nFormer;
};

} // namespace vtest
