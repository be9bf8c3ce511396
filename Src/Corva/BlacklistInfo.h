// One entry of the bulk registration list: a person's data and the picture file to register.
#pragma once
#include <QString>

struct CBlacklistInfo {
    QString Name;
    int BirthYear = 0;  // 0: not given
    int BirthMonth = 0; // 0: not given
    int Sex = 0;        // 0 not stated, 1 male, 2 female
    int Province = 0;   // 0: not given
    int City = 0;       // 0: not given
    int CertType = 0;   // 0 none, 1 identity card, 2 police officer card
    QString CertNumber;
    int ListType = 2; // 1 whitelist, 2 blacklist
    int Level = 2;    // 1 low, 2 medium, 3 high
    QString PicPath;
    QString Remark;
};
