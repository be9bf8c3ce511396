// Reference counting shared by devices, channels, regions and region units.
//
// An object starts with one reference, owned by whoever created it. Counts change only by atomic
// increment and decrement, and the holder whose decrement returns 0 destroys the object.
#pragma once
#include <vplat/wintypes.h>
#include <atomic>
#include <cstddef>
#include <utility>

class CRefCounted {
public:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;

    // Returns the count after the increment.
    LONG AddRef() { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the count after the decrement; the object is gone when it returns 0.
    LONG Release()
    {
        const LONG n = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }
    LONG GetRefCount() const { return m_nRefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~CRefCounted() = default;

private:
    std::atomic<LONG> m_nRefCount{1};
};

// Counted pointer. Copying adds a reference, destruction and Reset() release one.
template <class T>
class CCountedPtr {
public:
    CCountedPtr() = default;
    CCountedPtr(std::nullptr_t) {}
    // Adopts the reference the caller holds on p (a new object's first reference, for instance).
    static CCountedPtr Adopt(T* p)
    {
        CCountedPtr r;
        r.m_p = p;
        return r;
    }
    // Adds a reference of its own.
    static CCountedPtr Share(T* p)
    {
        if (p)
            p->AddRef();
        return Adopt(p);
    }
    CCountedPtr(const CCountedPtr& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CCountedPtr(CCountedPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    CCountedPtr& operator=(const CCountedPtr& o)
    {
        CCountedPtr(o).Swap(*this);
        return *this;
    }
    CCountedPtr& operator=(CCountedPtr&& o) noexcept
    {
        CCountedPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ~CCountedPtr() { Reset(); }

    void Reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void Swap(CCountedPtr& o) noexcept { std::swap(m_p, o.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const CCountedPtr& o) const { return m_p == o.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

private:
    T* m_p = nullptr;
};
