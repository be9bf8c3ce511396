// The tree image strip: 22 pictures of 18 x 18 pixels drawn at run time.
#pragma once
#include <QIcon>
#include <QImage>
#include <vector>

class CRgnImageList {
public:
    enum {
        IMG_REGION = 0,            // globe
        IMG_DEVICE = 1,            // recorder box
        IMG_DEVICE_OFFLINE = 2,    // recorder box with a red cross
        IMG_DEVICE_ARMED = 3,      // recorder box with a green shield
        IMG_CHANNEL = 4,           // camera
        IMG_CHANNEL_PLAY = 5,      // camera with a play triangle
        IMG_CHANNEL_RECORD = 6,    // camera with a film strip
        IMG_CHANNEL_PLAY_RECORD = 7,
        IMG_FOLDER_CLOSED = 8,
        IMG_FOLDER_OPEN = 9,
        IMG_PHONE = 10,
        IMG_PERSON = 11,
        IMG_CHANNEL_FORBIDDEN = 12,
        IMG_STOPWATCH = 13,
        IMG_STOP_HAND = 14,
        IMG_CHECKED = 15,
        IMG_UNCHECKED = 16,
        IMG_RADIO_ON = 17,
        IMG_RADIO_OFF = 18,
        IMG_GREY_SQUARE = 19,
        IMG_GRID = 20,
        IMG_CHANNEL_DOCUMENT = 21,
        IMAGE_COUNT = 22,
    };
    static constexpr int IMAGE_SIZE = 18;

    CRgnImageList();

    int GetImageCount() const { return int(m_Images.size()); }
    // The picture at index; a null image when the index is out of range.
    QImage GetImage(int index) const;
    // As an icon (needs the GUI application); a null icon when the index is out of range.
    QIcon GetIcon(int index) const;

private:
    std::vector<QImage> m_Images;
    mutable std::vector<QIcon> m_Icons;   // made on first use (UI thread)
};
