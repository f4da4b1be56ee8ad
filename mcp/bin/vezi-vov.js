#!/usr/bin/env node
import { main } from '../src/main.js';

main().catch((error) => {
  process.stderr.write(`vezi-vov: ${error?.stack ?? error}\n`);
  process.exit(1);
});
