// Icon files made for tests: one entry, the directory saying what the test wants it to say.
#pragma once
#include <QByteArray>

namespace iconcraft {

// An icon file of one entry whose directory says width x height pixels (256 and more: 0, as the
// directory writes 256), holding the given bytes: a PNG, or a BMP without its file header.
inline QByteArray IconOf(const QByteArray& entryData, int width = 256, int height = 256)
{
    QByteArray ico("\0\0\1\0\1\0", 6);             // reserved, type 1 (icon), one entry
    QByteArray entry(16, '\0');
    entry[0] = char(width >= 256 ? 0 : width);
    entry[1] = char(height >= 256 ? 0 : height);
    entry[4] = 1;                                    // planes
    entry[6] = 32;                                   // bits a pixel
    const quint32 size = quint32(entryData.size()), offset = 6 + 16;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = char(size >> (8 * i));
        entry[12 + i] = char(offset >> (8 * i));
    }
    return ico + entry + entryData;
}

} // namespace iconcraft
