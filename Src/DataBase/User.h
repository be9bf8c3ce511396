// A local user of the program.
#pragma once
#include <QString>

class CUser {
public:
    CUser() = default;
    CUser(const CUser&) = default;
    CUser& operator=(const CUser&) = default;
    virtual ~CUser() = default;

    QString GetUserName() const { return m_strUserName; }
    QString GetPassword() const { return m_strPassword; }
    void SetUserName(const QString& name) { m_strUserName = name; }
    // A typed password: always hashed when it is stored.
    void SetPassword(const QString& pwd) { m_strPassword = pwd; m_bStoredPassword = false; }
    // The password value as read from the store (a hash record or a legacy plain value).
    void SetStoredPassword(const QString& pwd) { m_strPassword = pwd; m_bStoredPassword = true; }
    bool IsStoredPassword() const { return m_bStoredPassword; }

    int m_nLevel = 0;          // 0 ordinary, 1 administrator, 2 super user
    int m_nState = 0;          // 0 enabled, 1 disabled
    int m_nPriviledge = 0;     // rights bits

private:
    QString m_strUserName;
    QString m_strPassword;
    bool m_bStoredPassword = false;
};
