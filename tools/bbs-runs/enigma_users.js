// Creates the users of a scratch ENiGMA½ board through ENiGMA½'s own user
// code, as its new-user application would: the first user is the board's
// root (level 100 in drop files), the others join the default groups
// (level 30).
//
//   node enigma_users.js ENIGMA_DIR --config BOARD/config/ NAME:REALNAME:PASSWORD...
'use strict';

const path = require('path');

const enigmaDir = path.resolve(process.argv[2]);
const specs = process.argv.slice(3).filter((a, i, all) => a !== '--config' && all[i - 1] !== '--config');

// oputil's start-up reads --config from the command line.
const common = require(path.join(enigmaDir, 'core/oputil/oputil_common.js'));

common.initConfigAndDatabases(err => {
    if (err) {
        console.error(`init: ${err.message}`);
        process.exit(1);
    }
    const User = require(path.join(enigmaDir, 'core/user.js'));
    const UserProps = require(path.join(enigmaDir, 'core/user_property.js'));
    const Config = require(path.join(enigmaDir, 'core/config.js')).get;
    const next = i => {
        if (i >= specs.length) return process.exit(0);
        const [username, realName, password] = specs[i].split(':');
        const u = new User();
        u.username = username;
        u.properties[UserProps.RealName] = realName;
        u.properties[UserProps.Birthdate] = new Date('1970-01-01').toISOString();
        u.properties[UserProps.Location] = 'Riverton';
        u.properties[UserProps.EmailAddress] = `${username}@example.invalid`;
        u.create({ password, groups: Config().users.defaultGroups }, e => {
            if (e) {
                console.error(`create ${username}: ${e.message}`);
                process.exit(1);
            }
            console.log(`user ${u.userId} ${username}`);
            next(i + 1);
        });
    };
    next(0);
});
