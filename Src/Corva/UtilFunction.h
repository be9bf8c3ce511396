// Small shared services: folders and files, the desktop picture viewer, start with the session,
// free disk space, check-box trees, sorting of the region tree control, texts for codes, time
// conversions, pictures and the speech engine with its voice list. All functions are stateless
// except the speech engine's, which starts once per process and keeps the voice list it read, and
// the picture viewer's, which keeps the files it left for viewers until the run's end.
#pragma once
#include <vplat/wintypes.h>
#include <telvane.h>

#include <QDateTime>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <mutex>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// Comparison of two region tree items by their unit ids (item data, Qt::UserRole): negative when
// the first comes first, positive when the second does, 0 when equal.
using PFNRGNUNITCOMPARE = int (*)(LPARAM unitId1, LPARAM unitId2, LPARAM sortParam);

// Names of provinces and cities by their numbers.
class IPlaceNames {
public:
    virtual ~IPlaceNames() = default;
    virtual QString GetProvinceName(int nProvinceID) = 0;
    virtual QString GetCityName(int nProvinceID, int nCityID) = 0;
};

class CUtilFunction {
public:
    // Folders, files and the system
    static BOOL CreateMultiLevelDir(const QString& path);
    static QString GetModulePath();
    // The folder itself when it exists, else its nearest existing parent (however many levels
    // are missing); empty for an empty path.
    static QString NearestExistingFolder(const QString& path);
    static unsigned GetDiskFreeSpaceMB(const QString& path);
    static BOOL EnableAutoRun(BOOL enable, const QString& valueName);
    // Hands the picture to the desktop's viewer; false when no viewer could be started.
    static bool ShowPicture(const QString& filePath);
    // Writes the picture to a file of that name in the per-user temporary folder (created or
    // overwritten, the user's alone) and hands it to the desktop's viewer, which reads it after it
    // has started: the file stays then (the next picture of that name replaces it) until the end of
    // the run. When the file cannot be written or no viewer takes it, the file is removed and the
    // reason is shown in a box over the parent and logged. Nothing without bytes. True when a
    // viewer took the picture. UI thread.
    static bool ShowPictureData(DWORD length, const BYTE* data, const QString& fileName, QWidget* parent);
    // The file ShowPictureData writes for a file name (in the per-user temporary folder).
    static QString PictureDataFilePath(const QString& fileName);
    // Removes the files ShowPictureData left for viewers in this run (at the end of the run).
    static void RemoveShownPictures();
    // NUL-terminated UTF-8 in a buffer the caller frees with free(); NULL on failure.
    static char* UnicodeToUTF8(const QString& text);

    // Check-box trees. Items keep their unit id in Qt::UserRole.
    // Call on a mouse press in the tree's viewport (left or right button), before the view
    // toggles the box itself. Returns TRUE when the press was on an item's check box.
    static BOOL OnTreeCheckClick(QTreeWidget* tree, const QPoint& viewportPos);
    // Call on a double click in the tree's viewport, which the tree then swallows: it opens or
    // closes an item only when it hits the item's expand button.
    static void OnTreeDblClick(QTreeWidget* tree, const QPoint& viewportPos);
    // The check box of an item in viewport coordinates (column 0).
    static QRect GetTreeCheckBoxRect(QTreeWidget* tree, QTreeWidgetItem* item);
    static void SetChildCheck(QTreeWidgetItem* item, BOOL check);
    static void SetParentCheck(QTreeWidgetItem* item, BOOL check);
    static void ClearTreeCheck(QTreeWidget* tree);

    // Region tree control: sorts the children of every item below the top-level items, deepest first.
    static void SortRgnUnitTree(QTreeWidget* tree, PFNRGNUNITCOMPARE compare);
    static void SortRgnUnitChildren(QTreeWidget* tree, QTreeWidgetItem* item, PFNRGNUNITCOMPARE compare);

    // Texts for codes. Province and city names come from the place-name source the application
    // sets (the resource store's geography database); empty without one.
    static void SetPlaceNames(IPlaceNames* pNames);
    static QString GetProvinceName(int placeCode);
    static QString GetCityName(int placeCode);
    static QString GetCertTypeText(int certType);
    static QString GetLevelText(int level);
    static QString GetSexText(int sex);
    static QString GetListTypeText(int listType);
    static QString GetBirthDateText(int birth);
    static QString GetDevTypeText(int devType);

    // Times. A date-time is an OLE Automation date: days since 1899-12-30 00:00 local time, the
    // fraction being the time of day.
    static double DateTimeToOle(const QDateTime& time);        // NaN for an invalid QDateTime
    static QDateTime OleToDateTime(double oleTime);            // invalid when out of range
    static bool IsValidOleTime(double oleTime);
    static double OleNow();
    static ZOLT_TIME OleTimeToSDKTime(double oleTime);         // all fields -1 when not valid
    static double SDKTimeToOleTime(const ZOLT_TIME& time);     // now when the fields are not valid
    static double PackedTimeToOleTime(DWORD packedTime);       // now when not valid

    // Pictures
    static int AddPicToImageList(DWORD length, const BYTE* data, QList<QPixmap>* imageList, int width, int height);
    static BOOL GetPicSize(DWORD length, const BYTE* data, int* width, int* height);
    // Index of the image writer for the exact MIME type ("image/jpeg", "image/bmp"), or -1;
    // format gets the writer's format name.
    static int GetEncoderClsid(const QString& mimeType, QByteArray* format = nullptr);
    // Asks for a file name (jpg or bmp) and saves the picture there.
    static BOOL SavePicture(const BYTE* data, DWORD length, QWidget* parent);
    // The file name SavePicture uses for the chosen name and filter (0 jpg, 1 bmp): the filter's
    // extension is appended unless the name has it already, in any letter case.
    static QString SavePictureFileName(const QString& chosenPath, int filterIndex);
    // Decodes the picture and writes it to path as JPEG (filter 0) or BMP (filter 1).
    static BOOL SavePictureToFile(const BYTE* data, DWORD length, const QString& path, int filterIndex);

    // Speech
    // One voice of the engine: languages in the engine's order; gender 1 male, 2 female, 0 unknown.
    struct SpeechVoice {
        QString name;
        QString identifier;
        QStringList languages;
        int gender = 0;
    };
    // The speech engine is process-wide: initialise it only here (synchronous output). The first
    // call starts the engine and reads its voice list, under SpeechEngineMutex(); every later call
    // returns at once without the mutex. Returns its sample rate, or -1 when it is unavailable.
    // Hold SpeechEngineMutex() around every other call into the engine.
    static int InitSpeechEngine();
    static std::recursive_mutex& SpeechEngineMutex();
    // The voices the engine listed when it started (empty without the engine). Once the engine
    // runs this never touches it, so it does not wait for a synthesis in progress.
    static const QList<SpeechVoice>& GetSpeechVoices();
    // Name of the default voice (pass it to espeak_SetVoiceByName), from that list: the Mandarin
    // voice with pinyin, else another Chinese voice, else the first voice, female voices first;
    // empty without voices.
    static QString GetDefaultTTSVoice();
};
