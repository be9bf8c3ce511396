/*
 * Reads a whole picture file through a small stdio wrapper, decodes it with vpic and draws it
 * scaled. Load drops the previous picture first, so after a failure the object is empty.
 */
#include "Picture.h"

#include <QPainter>
#include <vplat/picture.h>
#include <vplat/text.h>

bool CRawFile::Open(const QString& path, int mode)
{
    Close();
    m_fp = std::fopen(path.toLocal8Bit().constData(), mode == 0 ? "wb" : "rb");
    return m_fp != nullptr;
}

bool CRawFile::ReadBytes(void* buffer, std::size_t count)
{
    return m_fp && std::fread(buffer, 1, count, m_fp) == count;
}

long CRawFile::GetSize()
{
    if (!m_fp)
        return 0;
    // The read position is put back afterwards, so asking for the size does not disturb a
    // following ReadBytes.
    const long pos = std::ftell(m_fp);
    std::fseek(m_fp, 0, SEEK_END);
    const long size = std::ftell(m_fp);
    std::fseek(m_fp, pos, SEEK_SET);
    return size;
}

void CRawFile::Close()
{
    if (m_fp) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
}

std::uintptr_t CPicture::Load(const QString& path)
{
    Free();
    CRawFile file;
    if (!file.Open(path, 1))
        return 0;
    const long size = file.GetSize();
    if (size <= 0)
        return 0;
    m_memory.resize(std::size_t(size));
    if (!file.ReadBytes(m_memory.data(), m_memory.size())) {
        Free();
        return 0;
    }
    file.Close();
    m_image = vpic::Decode(m_memory.data(), m_memory.size());
    if (m_image.isNull()) {
        Free();
        return 0;
    }
    // The address of the member serves as the non-zero success value; it stays the same for each
    // picture this object loads.
    return reinterpret_cast<std::uintptr_t>(&m_image);
}

bool CPicture::Render(QPainter& p, int x, int y, int w, int h) const
{
    if (m_image.isNull())
        return false;
    // Each side is replaced on its own: w 200 with h -1 stretches the width and keeps the
    // picture's height.
    if (w == -1)
        w = m_image.width();
    if (h == -1)
        h = m_image.height();
    p.drawImage(QRect(x, y, w, h), m_image);
    return true;
}

void CPicture::Free()
{
    m_image = QImage();
    m_memory.clear();
    m_memory.shrink_to_fit();
}
