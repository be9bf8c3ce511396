// Face analysis of the emulated face analysis server: a deterministic face finder for the synthetic
// pictures (skin-coloured blobs with eyes), a face descriptor from a normalised grey thumbnail and a
// similarity between descriptors, and the synthetic persons whose captures the server keeps.
#pragma once
#include <QImage>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vemu {

// Colour thumbnail of the face and its surroundings, centred on mid grey and scaled to unit length.
constexpr int kDescriptorW = 8;
constexpr int kDescriptorH = 10;
using CFaceDescriptor = std::array<float, 3 * kDescriptorW * kDescriptorH>;

struct CFoundFace {
    QRect rect;                  // in the picture's pixels
    CFaceDescriptor descriptor{};
};

// Whether a colour counts as skin for the face finder (with margin: also colours that near).
bool LooksLikeSkin(QRgb c, int margin = 0);
// Faces of a picture, largest first (at most `most`).
std::vector<CFoundFace> FindFaces(const QImage& img, int most = 30);
// Descriptor of one area of a picture.
CFaceDescriptor Describe(const QImage& img, const QRect& face);
// Descriptor of a face picture (a face with its margin).
CFaceDescriptor DescribeFacePicture(const QImage& img);
// Similarity in percent (0..100); captures of one synthetic person score about 75 and more.
int Similarity(const CFaceDescriptor& a, const CFaceDescriptor& b);

// The face with a margin, as a JPEG of at most maxBytes (empty when it cannot be made that small).
std::vector<std::uint8_t> FaceCrop(const QImage& img, const QRect& face, std::size_t maxBytes);
// A picture as a JPEG of at most maxBytes, smaller when needed.
std::vector<std::uint8_t> EncodeAtMost(const QImage& img, std::size_t maxBytes);

// Face model (at most 1300 bytes): a tag and the quantised descriptor.
std::vector<std::uint8_t> ModelOf(const CFaceDescriptor& d);
bool DescriptorOfModel(const std::vector<std::uint8_t>& model, CFaceDescriptor& out);

// Synthetic persons: picture `variant` of person `person` (another shift, light and grain each
// time), a face picture of about 5-6 KB. Deterministic.
constexpr int kSynthPersons = 16;
constexpr int kSynthVariants = 12;
constexpr int kSynthFaceWidth = 112;
constexpr int kSynthFaceHeight = 140;
constexpr QRectF kSynthFaceArea{13.4, 14, 85, 112}; // where the face is drawn in the picture
QImage SynthFaceImage(int person, int variant);
// The colour of the person's background.
QRgb SynthBackground(int person);
std::vector<std::uint8_t> SynthFace(int person, int variant);

// SynthFace with its descriptor, made once per process for every person and variant.
struct CSynthFacePicture {
    std::vector<std::uint8_t> jpeg;
    CFaceDescriptor descriptor{};
};
const CSynthFacePicture& SynthFacePicture(int person, int variant);

// Who a synthetic person is, as the blacklist match alarms of the emulated server name them: a name
// that fits the sex, the birth month and a native place whose city lies in its province.
struct CSynthPerson {
    const char* name;  // UTF-8
    int sex;           // 1 male, 2 female
    int birthYear;
    int birthMonth;
    int province;      // place codes: province, city within it, county within the city
    int city;
    int county;
};
const CSynthPerson& SynthPerson(int person);
// The person's identity card number: the place's division code, the birth date, a sequence number
// odd for men and even for women, and the check character.
std::string SynthCertificateNumber(int person);

} // namespace vemu
