// A picture file loaded into memory and drawn on a painter (the grabbed calibration pictures).
#pragma once
#include <QImage>
#include <QString>
#include <cstdio>
#include <vector>

class CRawFile {
public:
    ~CRawFile() { Close(); }
    // mode 0 binary writing, 1 binary reading.
    bool Open(const QString& path, int mode);
    bool ReadBytes(void* buffer, std::size_t count);
    long GetSize();
    void Close();

private:
    std::FILE* m_fp = nullptr;
};

class QPainter;

class CPicture {
public:
    virtual ~CPicture() { Free(); }
    // Non-zero when the file was loaded as a picture; 0 on any failure (nothing loaded then).
    std::uintptr_t Load(const QString& path);
    // Draws the whole picture into (x, y, w, h); -1 means the picture's own size.
    bool Render(QPainter& p, int x, int y, int w, int h) const;
    int GetWidth() const { return m_image.width(); }
    int GetHeight() const { return m_image.height(); }
    void Free();
    bool IsLoaded() const { return !m_image.isNull(); }

private:
    QImage m_image;
    std::vector<unsigned char> m_memory;
};
