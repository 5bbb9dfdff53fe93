#pragma once
// The file server's connection as the settings give it, shared by the
// strategy download and the publishing panel.
#include "platform/sftp_client.h"

// Server, port, account and known_hosts file of the [sftp] settings, with
// the given wait in seconds.
platform::SshSettings ConexaoSftp(int esperaSegundos);

// After Connect: a server whose key could not be written to known_hosts is
// never remembered, so every connection to it is a first one. Each time that
// happens the log file gets an lgErro line saying why, for the administrator
// to fix.
void RegistraAvisoSftp(const platform::SftpClient& sftp);
