// The decodes' budget set for a test, the former size back at its end.
#pragma once
#include <vplat/picture.h>

namespace vtest {

class CDecodeBudgetOf {
public:
    explicit CDecodeBudgetOf(long long bytes) : m_nFormer(vpic::SetDecodeBudget(bytes)) {}
    ~CDecodeBudgetOf() { vpic::SetDecodeBudget(m_nFormer); }
    CDecodeBudgetOf(const CDecodeBudgetOf&) = delete;
    CDecodeBudgetOf& operator=(const CDecodeBudgetOf&) = delete;

private:
    long long m_nFormer;
};

} // namespace vtest
