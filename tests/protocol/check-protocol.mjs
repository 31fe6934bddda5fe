// Validates the tracker's OpenAPI description, then checks against it the requests a real session
// sent (as the demo tracker recorded them) and the demo tracker's answers to them.
// Usage: node check-protocol.mjs --spec FILE --base URL --requests FILE [--toolbar FILE]
// Prints one line per check; exits 0 when all pass, 1 otherwise. TLS trust: NODE_EXTRA_CA_CERTS.
import SwaggerParser from "@apidevtools/swagger-parser";
import Ajv2020 from "ajv/dist/2020.js";
import addFormats from "ajv-formats";
import { readFileSync } from "node:fs";

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
let failures = 0;
const ok = (what) => console.log(`ok: ${what}`);
const fail = (what) => {
  failures += 1;
  console.log(`FAIL: ${what}`);
};

let api;
try {
  api = await SwaggerParser.validate(args.spec);
  ok(`${args.spec} is a valid OpenAPI ${api.openapi} description`);
} catch (error) {
  fail(`${args.spec}: ${error.message.split("\n")[0]}`);
  process.exit(1);
}

const ajv = new Ajv2020({ allErrors: true, strict: false });
addFormats(ajv);
const validator = (schema) => ajv.compile(schema ?? {});
const explain = (validate) =>
  validate.errors.map((e) => `${e.instancePath || "/"} ${e.message}`).join("; ");

// Path templates to operations.
const operations = [];
for (const [template, item] of Object.entries(api.paths)) {
  const names = [];
  const pattern = template.replace(/\{([^}]+)\}/g, (_, name) => {
    names.push(name);
    return "([^/]+)";
  });
  for (const method of ["get", "post"]) {
    if (item[method]) operations.push({ template, method, names, regex: new RegExp(`^${pattern}$`), op: item[method] });
  }
}
const findOperation = (method, path) =>
  operations.find((o) => o.method === method.toLowerCase() && o.regex.test(path));
const needsToken = (o) => (o.op.security ?? api.security ?? []).some((s) => Object.keys(s).length > 0);

async function answerOf(o, path, query, authorization, method, body) {
  const headers = authorization ? { Authorization: authorization } : {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const response = await fetch(`${args.base}${path}${query ? `?${query}` : ""}`, { method, headers, body });
  const text = await response.text();
  const label = `${o.op.operationId} answer`;
  if (response.status !== 200) return fail(`${label}: HTTP ${response.status}`);
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    return fail(`${label}: not JSON: ${text.slice(0, 80)}`);
  }
  const validate = validator(o.op.responses["200"].content["application/json"].schema);
  if (!validate(json)) return fail(`${label}: ${explain(validate)}`);
  ok(`${label} matches its schema`);
}

function checkRequest(o, record) {
  const label = `${o.op.operationId} request`;
  let good = true;
  const problem = (text) => {
    good = false;
    fail(`${label}: ${text}`);
  };
  if (needsToken(o) && !/^Bearer \S+$/.test(record.authorization)) problem(`Authorization is "${record.authorization}"`);
  const query = new URLSearchParams(record.query);
  const match = o.regex.exec(record.path);
  for (const parameter of o.op.parameters ?? []) {
    const value = parameter.in === "path" ? decodeURIComponent(match[o.names.indexOf(parameter.name) + 1]) : query.get(parameter.name);
    if (value === null) {
      if (parameter.required) problem(`missing ${parameter.in} parameter ${parameter.name}`);
      continue;
    }
    const validate = validator(parameter.schema);
    if (!validate(value)) problem(`${parameter.name}=${value}: ${explain(validate)}`);
  }
  if (o.op.requestBody) {
    if (!record.contentType.startsWith("application/json")) problem(`Content-Type is "${record.contentType}"`);
    let body;
    try {
      body = JSON.parse(record.body);
    } catch {
      problem(`body is not JSON`);
    }
    const validate = validator(o.op.requestBody.content["application/json"].schema);
    if (body !== undefined && !validate(body)) problem(`body: ${explain(validate)}`);
  }
  if (good) ok(`${label} (${record.method} ${record.path}${record.query ? `?${record.query}` : ""}) matches`);
}

// What the program itself sent.
const recorded = JSON.parse(readFileSync(args.requests, "utf8")).filter(
  (r) => r.path.startsWith("/actions/") || r.path === "/veltrana/version.json",
);
const seen = new Set();
for (const record of recorded) {
  const o = findOperation(record.method, record.path);
  if (!o) {
    fail(`${record.method} ${record.path} is not described`);
    continue;
  }
  seen.add(o.op.operationId);
  checkRequest(o, record);
  await answerOf(o, record.path, record.query, record.authorization, record.method,
    record.method === "POST" ? record.body : undefined);
}
for (const required of ["getExamStatus", "postFocusSessionReport"]) {
  if (!seen.has(required)) fail(`the session sent no ${required} request`);
}

// Every answer the demo gives, for the operations the session did not reach.
const samples = {
  getExamStatus: ["/actions/exam-status", ""],
  getProfile: ["/actions/profile", ""],
  getCoverageSummary: ["/actions/my-coverage-summary", ""],
  getClusterForProblem: ["/actions/cluster-for-problem", "titleSlug=two-sum&space=statement"],
  getSeries: ["/actions/series", "q=like:two-sum&pageSize=10"],
  getPatternFit: ["/actions/pattern-fit/two-sum", ""],
  getUpdateDescription: ["/veltrana/version.json", ""],
  getProblemList: ["/api/problems/all/", ""],
};
for (const o of operations) {
  if (seen.has(o.op.operationId) || o.method !== "get") continue;
  const sample = samples[o.op.operationId];
  if (!sample) {
    fail(`no sample request for ${o.op.operationId}`);
    continue;
  }
  await answerOf(o, sample[0], sample[1], needsToken(o) ? "Bearer protocol-check" : "", "GET");
}

// The page interface: the demo page's views and the toolbar's are the documented ones.
const documented = [...api.components.schemas.ViewId.enum].sort();
const page = await (await fetch(`${args.base}/`)).text();
const viewList = /var views = \[([\s\S]*?)\];/.exec(page);
const pageViews = viewList ? [...viewList[1].matchAll(/\["([a-z]+)",/g)].map((m) => m[1]).sort() : [];
if (JSON.stringify(pageViews) === JSON.stringify(documented)) ok("the demo page offers exactly the documented views");
else fail(`the demo page's views ${pageViews.join(",")} differ from ${documented.join(",")}`);
for (const name of Object.keys(api["x-page-interface"].functions)) {
  if (page.includes(`${name}: function`)) ok(`the demo page defines __trackerNav.${name}`);
  else fail(`the demo page lacks __trackerNav.${name}`);
}
if (args.toolbar) {
  const source = readFileSync(args.toolbar, "utf8");
  const toolbarViews = [...source.matchAll(/\{QStringLiteral\("([a-z]+)"\), QStringLiteral\("/g)].map((m) => m[1]).sort();
  if (JSON.stringify(toolbarViews) === JSON.stringify(documented)) ok("the toolbar switches to exactly the documented views");
  else fail(`the toolbar's views ${toolbarViews.join(",")} differ from ${documented.join(",")}`);
}

process.exit(failures ? 1 : 0);
